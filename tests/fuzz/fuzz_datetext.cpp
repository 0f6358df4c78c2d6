// Fuzz target: date and time texts as people and cameras write them.
#include <ctime>

#include "fuzz_util.h"
#include "text/datetext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();
    struct tm tm {};
    structtm_from_datetime(&tm, text.c_str());
    struct tm date {};
    structtm_from_date(&date, text.c_str());
    struct tm time {};
    structtm_from_time(&time, text.c_str());
    return 0;
}
