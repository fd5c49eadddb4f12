# Build-time half of bina_add_man_page:
#   cmake -DPROGRAM= -DNAME= -DSECTION= -DSUMMARY_FILE= -DVERSION= -DOUTPUT= -DHELP2MAN= -DGZIP= -P this
# help2man reads the usage line only after its own word "Usage:" and writes English headings
# unless the system has the matching locale, which build machines rarely do; so the program's
# Portuguese "Uso:" is shown to help2man as "Usage:", and the headings are put back in Portuguese.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "${PROGRAM} --help: ${result}")
endif()
string(REGEX REPLACE "^Uso:" "Usage:" help "${help}")
# Further usage lines, aligned under the first, are help2man's "or:" lines.
string(REGEX REPLACE "\n +(${NAME} )" "\n   or: \\1" help "${help}")

set(work ${OUTPUT}.d)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(WRITE ${work}/help.txt "${help}")
# help2man names the page after the program it runs.
file(WRITE ${work}/${NAME} "#!/bin/sh\ncat '${work}/help.txt'\n")
file(CHMOD ${work}/${NAME} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
    COMMAND ${HELP2MAN} --locale=C.UTF-8 --no-info --section=${SECTION} --include=${SUMMARY_FILE}
            --version-string=${VERSION} --output=${OUTPUT} ${work}/${NAME}
    RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "help2man for ${NAME}: ${result}")
endif()

file(READ ${OUTPUT} page)
foreach(pair
        ".SH NAME\n|.SH NOME\n"
        ".SH SYNOPSIS\n|.SH SINOPSE\n"
        ".SH DESCRIPTION\n|.SH DESCRIÇÃO\n"
        ".SH OPTIONS\n|.SH OPÇÕES\n"
        "\"User Commands\"|\"Comandos do usuário\""
        "\"System Administration Utilities\"|\"Administração do sistema\"")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(REPLACE "${from}" "${to}" page "${page}")
endforeach()
set(months janeiro fevereiro março abril maio junho julho agosto setembro outubro novembro dezembro)
set(english January February March April May June July August September October November December)
foreach(i RANGE 11)
    list(GET english ${i} from)
    list(GET months ${i} to)
    string(REGEX REPLACE "(\n\\.TH [^\n]*)\"${from} ([0-9]+)\"" "\\1\"${to} de \\2\"" page "${page}")
endforeach()
file(WRITE ${OUTPUT} "${page}")
file(REMOVE_RECURSE ${work})
execute_process(COMMAND ${GZIP} -9nf ${OUTPUT} RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "gzip ${OUTPUT}: ${result}")
endif()
