# Installing Kadrex as a Debian tool: the programs in bin, their manual pages in section 1 (from
# man/<program>.1.scd, turned into roff by scdoc), their bash completion, and the README with
# the guides in docs/ and the sample pictures in share/doc/kadrex. Every program is installed by one line,
#   kadrex_install_program(<program>)
# after its add_executable. Nothing installed refers back to the source or build folder.
include(GNUInstallDirs)

find_program(KADREX_SCDOC scdoc)
if(NOT KADREX_SCDOC)
  message(FATAL_ERROR "scdoc (Debian package scdoc) is needed to make the manual pages")
endif()

set(KADREX_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

function(kadrex_install_program name)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(page ${PROJECT_SOURCE_DIR}/man/${name}.1.scd)
  set(roff ${PROJECT_BINARY_DIR}/man/${name}.1)
  set(completion ${PROJECT_BINARY_DIR}/completions/${name})
  set(made ${completion})
  set(page_arg)
  if(EXISTS ${page})
    add_custom_command(OUTPUT ${roff} ${roff}.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                       COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/man-page.sh ${page} ${roff}
                       DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/man-page.sh
                       COMMENT "Manual page ${name}.1")
    install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    list(APPEND made ${roff} ${roff}.gz)
    set(page_arg ${page})
  endif()
  # The completion's option names come from the page (see cmake/completion.sh).
  add_custom_command(OUTPUT ${completion}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/completions
                     COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/completion.sh ${name} ${completion} ${page_arg}
                     DEPENDS ${page_arg} ${PROJECT_SOURCE_DIR}/cmake/completion.sh
                     COMMENT "Bash completion for ${name}")
  add_custom_target(${name}-docs ALL DEPENDS ${made})
  install(FILES ${completion} DESTINATION ${KADREX_COMPLETIONS_DIR})
endfunction()

# The README with the guides in docs/ and the pictures they show, the manual pages' sources
# they link to, and the sample pictures to try the programs on (with their credits), laid out
# as in the repository so that every relative link of the documents holds where they are
# installed (scripts/test-install.sh checks it).
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/man/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/man
        FILES_MATCHING PATTERN "*.scd")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/samples
        PATTERN "*.sh" EXCLUDE)
