file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f
        bin/sonavell
        bin/sonavell-inspect
        bin/sonavell-export
        libexec/sonavell/sonavell-render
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
# The program finds its renderer beside its bin folder; the renderer runs where it is installed.
execute_process(COMMAND "${PREFIX}/libexec/sonavell/sonavell-render"
    INPUT_FILE "${CMAKE_CURRENT_LIST_FILE}" RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 2 OR NOT err MATCHES "three fields")
    message(FATAL_ERROR "the installed renderer does not run: ${rc} ${err}")
endif()
message(STATUS "installed layout complete")
