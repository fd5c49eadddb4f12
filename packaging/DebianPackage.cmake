# `cpack -G DEB` in a build configured with CMAKE_INSTALL_PREFIX=/usr (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bina)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${BINA_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "identificação de chamadas nas portas de uma placa de telefonia")
# CPack puts the summary first and indents these lines under it; lintian wants them short.
set(CPACK_PACKAGE_DESCRIPTION "O bina mostra o número (e o nome, quando a linha o envia) de quem
liga em cada porta de uma placa de telefonia analógica, numa janela que
inicia a placa, ajusta a detecção, atende e desliga a linha e registra
cada evento.

Sem placa, uma placa em software decodifica linhas simuladas, gravações
WAV ou um dispositivo de captura. Inclui as ferramentas bina-decode e
bina-linesim.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
# Depends from the shared libraries the programs link, plus what the maintainer scripts and
# "Leia Me" run.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libjs-chart.js: the call panel's charts, served by bina-board from where Debian puts them;
# sensible-utils: sensible-browser, which the menu entry "Bina — Chamadas" opens the panel with.
# xdg-utils: xdg-open, which "Leia Me" of the window opens Leiame.txt with.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libjs-chart.js, sensible-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm
    ${CMAKE_CURRENT_LIST_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
