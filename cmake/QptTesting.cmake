# qpt_add_test(<name> SOURCES <files...> [LIBS <targets...>] [GUI] [WEB])
#   GUI: links the widget library and runs with a QApplication on the offscreen platform.
#   WEB: needs Qt WebEngine; skipped in the sanitizer build.
function(qpt_add_test name)
    cmake_parse_arguments(T "GUI;WEB" "" "SOURCES;LIBS" ${ARGN})
    if(T_WEB AND NOT QPT_WITH_WEBENGINE)
        return()
    endif()
    if(T_GUI AND NOT QPT_GUI)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        QPT_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
        QPT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        QPT_BIN_DIR="${QPT_BIN_DIR}")
    if(T_GUI OR T_WEB)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        target_link_libraries(${name} PRIVATE quarn_gui qpt_gui_test_main GTest::gtest GTest::gmock ${T_LIBS})
        if(T_WEB)
            target_link_libraries(${name} PRIVATE quarn_web)
        endif()
    else()
        target_link_libraries(${name} PRIVATE quarn_core GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
    endif()
    if(QPT_TEST_PCH_ON)
        # A program that links Qt shares Qt's flags (position-independent code, its macros).
        if(T_GUI OR T_WEB OR "${T_LIBS}" MATCHES "quarn_gui|quarn_web|Qt6::")
            target_precompile_headers(${name} REUSE_FROM qpt_gui_test_pch)
        else()
            target_precompile_headers(${name} REUSE_FROM qpt_core_test_pch)
        endif()
    endif()
    # Test discovery passes one environment variable only (a list-valued property is split
    # apart), so the browser-engine variables are set by the test main and the sanitizer
    # options are compiled in.
    if(QPT_SANITIZE)
        target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/asan_options.cpp)
    endif()
    if(QPT_TSAN)
        target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/tsan_options.cpp)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
