# add_qt_test(name SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [RUN_ALONE])
# RUN_ALONE: the test compares what a sound server played with what was rendered. Beside other
# busy tests the server can fall behind and drop samples, so nothing runs beside it.
# Every test runs offscreen against Qt's test-mode folders and the repo's fixtures.
function(add_qt_test name)
    cmake_parse_arguments(T "RUN_ALONE" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    target_compile_definitions(${name} PRIVATE
        SONAVELL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        SONAVELL_CORPORA_DIR="${PROJECT_SOURCE_DIR}/../shared/corpora")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TIMEOUT 600)
    if(T_RUN_ALONE)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
