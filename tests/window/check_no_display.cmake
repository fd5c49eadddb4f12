# cmake -DPROGRAM= -P this
# The window program without any display, and with one that is not there: one Portuguese line
# saying so and what to do, exit code 1 (not Qt's abort), and none of Qt's English lines.
foreach(display "" ":987")
    if(display)
        set(env --unset=WAYLAND_DISPLAY DISPLAY=${display})
    else()
        set(env --unset=WAYLAND_DISPLAY --unset=DISPLAY)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QT_QPA_PLATFORM ${env} ${PROGRAM}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
    if(NOT result EQUAL 1)
        message(FATAL_ERROR "DISPLAY='${display}': exit ${result}, not 1\n${err}")
    endif()
    if(NOT err MATCHES "^bina: n[^\n]*tela gr[^\n]*\nAbra o programa[^\n]*xvfb-run -a bina\n$")
        message(FATAL_ERROR "DISPLAY='${display}': stderr is not the two lines that help:\n${err}")
    endif()
endforeach()
