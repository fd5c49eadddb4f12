# bina reads some of spandsp's private structures (all in dsp/spandsp_private.h), whose layout
# changes between releases without notice. Only releases those reads were checked against are
# accepted, so an upgrade stops at configure time, before anything is compiled against it.
#
# Each entry is VERSION:RELEASE_DATE, the pkg-config version and SPANDSP_RELEASE_DATE of
# spandsp/version.h (snapshots share a version number but not a date).
set(BINA_SPANDSP_CHECKED 0.0.6:20110122)

pkg_get_variable(_bina_spandsp_includedir spandsp includedir)
set(_bina_spandsp_version_h ${_bina_spandsp_includedir}/spandsp/version.h)
if(NOT EXISTS ${_bina_spandsp_version_h})
    message(FATAL_ERROR "spandsp ${SPANDSP_VERSION}: ${_bina_spandsp_version_h} not found, cannot tell which release this is")
endif()
file(STRINGS ${_bina_spandsp_version_h} _bina_spandsp_date_line REGEX "^#define[ \t]+SPANDSP_RELEASE_DATE[ \t]")
string(REGEX REPLACE "^#define[ \t]+SPANDSP_RELEASE_DATE[ \t]+([0-9]+).*" "\\1" BINA_SPANDSP_RELEASE_DATE "${_bina_spandsp_date_line}")

if(NOT "${SPANDSP_VERSION}:${BINA_SPANDSP_RELEASE_DATE}" IN_LIST BINA_SPANDSP_CHECKED)
    message(FATAL_ERROR
        "spandsp ${SPANDSP_VERSION} (release ${BINA_SPANDSP_RELEASE_DATE}) is not one bina was checked against "
        "(${BINA_SPANDSP_CHECKED}). dsp/spandsp_private.h reads spandsp's private structures: check every "
        "field it uses against this release's headers, then change the release there and in "
        "BINA_SPANDSP_CHECKED in ${CMAKE_CURRENT_LIST_FILE}.")
endif()
message(STATUS "spandsp ${SPANDSP_VERSION} (release ${BINA_SPANDSP_RELEASE_DATE}): checked")
