# kestrello_gtest(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable, registered with CTest under its own name.
if(KESTRELLO_TESTS)
  find_package(GTest REQUIRED)
endif()

function(kestrello_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        kestrello_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# kestrello_qtest(<name> SOURCES <files...> LIBS <targets...>)
# A Qt Test executable run on the offscreen platform. KESTRELLO_TEST_DATA names the fuzz
# targets' seed files (fuzz/corpus/<target>/), tiny files of every format the tests may
# read too.
function(kestrello_qtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test kestrello_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KESTRELLO_TEST_DATA=${PROJECT_SOURCE_DIR}/fuzz/corpus;QT_QPA_PLATFORM=offscreen"
    TIMEOUT 300)
endfunction()

# kestrello_test_folder(<folder> LIBS <targets...>)
# Every *_test.cpp of the folder goes into one GoogleTest executable <folder>_tests; every
# *_qtest.cpp becomes a Qt Test executable of its own.
function(kestrello_test_folder folder)
  cmake_parse_arguments(ARG "" "" "LIBS;QT_LIBS" ${ARGN})
  file(GLOB gtests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_support.cpp)
  if(gtests)
    kestrello_gtest(${folder}_tests SOURCES ${gtests} ${helpers} LIBS ${ARG_LIBS})
  endif()
  file(GLOB qtests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_qtest.cpp)
  foreach(src IN LISTS qtests)
    get_filename_component(stem ${src} NAME_WE)
    kestrello_qtest(${folder}_${stem} SOURCES ${src} ${helpers} LIBS ${ARG_LIBS} ${ARG_QT_LIBS})
  endforeach()
endfunction()

# kestrello_core_library(<name> LIBS <targets...>): a static library of every .cpp of the
# current folder, reached as "folder/Header.h" from src/.
function(kestrello_core_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A layer whose code has not come yet: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE kestrello_warnings)
endfunction()
