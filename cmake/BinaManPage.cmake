# bina_add_man_page(TARGET SECTION SUMMARY [EXTRA])
# Makes TARGET's man page from its --help with help2man at build time (gzip'ed, as Debian ships
# them) and installs it into man<SECTION>. SUMMARY is the one line of the NAME section; EXTRA, a
# help2man include file ([SECTION] headings, then roff), adds what --help has no room for.
find_program(BINA_HELP2MAN help2man REQUIRED)
find_program(BINA_GZIP gzip REQUIRED)
set(BINA_MAN_PAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ManPageFromHelp.cmake)

function(bina_add_man_page target section summary)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.${section})
    # help2man takes its arguments as bytes but texts from files as UTF-8 under -L C.UTF-8,
    # so the summary, which has accents, goes in through an include file.
    set(extra "")
    if(ARGC GREATER 3)
        file(READ ${ARGV3} extra)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGV3})
    endif()
    file(CONFIGURE OUTPUT ${page}.h2m CONTENT "[NAME]\n${target} \\- ${summary}\n${extra}" @ONLY)
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${target} -DSECTION=${section}
                -DSUMMARY_FILE=${page}.h2m -DVERSION=${PROJECT_VERSION} -DOUTPUT=${page}
                -DHELP2MAN=${BINA_HELP2MAN} -DGZIP=${BINA_GZIP} -P ${BINA_MAN_PAGE_SCRIPT}
        DEPENDS ${target} ${page}.h2m ${BINA_MAN_PAGE_SCRIPT}
        COMMENT "Man page ${target}(${section}) from ${target} --help"
        VERBATIM)
    add_custom_target(${target}-man ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

# bina_add_written_man_page(SOURCE SECTION)
# A man page written in roff (for programs without --help), gzip'ed at build time and installed.
function(bina_add_written_man_page source section)
    get_filename_component(name ${source} NAME)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${page}
        COMMAND ${BINA_GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${page}
        DEPENDS ${source}
        VERBATIM)
    add_custom_target(${name}-man ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
