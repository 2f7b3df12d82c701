file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f
        bin/sonavell
        bin/sonavell-inspect
        share/applications/sonavell.desktop
        share/icons/hicolor/256x256/apps/sonavell.png
        share/doc/sonavell/manual/index.html
        share/doc/sonavell/manual/manual.css)
    if(NOT EXISTS "${PREFIX}/${f}")
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()
file(READ "${PREFIX}/share/applications/sonavell.desktop" entry)
if(NOT entry MATCHES "Exec=sonavell" OR NOT entry MATCHES "Icon=sonavell")
    message(FATAL_ERROR "desktop entry does not start the program with its icon")
endif()
message(STATUS "installed layout complete")
