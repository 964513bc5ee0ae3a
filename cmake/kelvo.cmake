# Helpers shared by every folder's CMakeLists.txt.
#
# kelvo_add_layer(TARGET [SHARED|OBJECT] SOURCES ...)
#   One folder, one library (an OBJECT library is a folder of a larger library, as the
#   platform's folders are of kelvo_platform). The folder is the calling CMakeLists' directory; the target is
#   recorded so that the layering check (scripts/check-layers.sh) can read, for every
#   folder, the targets it is allowed to include from: its own, those it links, and what
#   those pass on PUBLIC. Dependencies are declared where the target is made, with
#   target_link_libraries(TARGET PUBLIC ... PRIVATE ...): PUBLIC when a header of the folder
#   includes the other folder's headers, PRIVATE when only its sources do.
#
# kelvo_add_test(NAME SOURCES ... DEPS ...)
#   One GoogleTest binary, its cases discovered one by one.

set_property(GLOBAL PROPERTY KELVO_LAYERS "")

function(kelvo_add_layer target)
  cmake_parse_arguments(ARG "SHARED;OBJECT" "" "SOURCES" ${ARGN})
  if(ARG_SHARED)
    add_library(${target} SHARED ${ARG_SOURCES})
  elseif(ARG_OBJECT)
    add_library(${target} OBJECT ${ARG_SOURCES})
  else()
    add_library(${target} STATIC ${ARG_SOURCES})
    # Linked into the server library, which exports only its four entry points (kelvo.dll
    # names them in its module definition instead).
    if(NOT WIN32)
      set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                                 VISIBILITY_INLINES_HIDDEN ON)
    endif()
  endif()
  target_include_directories(${target} PUBLIC ${KELVO_INCLUDE_ROOT})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY KELVO_LAYERS "${folder}=${target}")
endfunction()

# Records a folder whose sources belong to an executable (a command), for the check alone.
function(kelvo_layer_folder target)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY KELVO_LAYERS "${folder}=${target}")
endfunction()

# Writes ${CMAKE_BINARY_DIR}/layers.txt: one line per folder,
#   FOLDER TARGET ALLOWED-TARGET...
# where the allowed targets are the folder's own, every target it links directly and,
# transitively, what those link PUBLIC. Only the recorded layer targets are listed.
function(kelvo_write_layers)
  get_property(layers GLOBAL PROPERTY KELVO_LAYERS)
  set(known "")
  foreach(entry ${layers})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 1 target)
    list(APPEND known ${target})
  endforeach()
  set(out "")
  foreach(entry ${layers})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 folder)
    list(GET pair 1 target)
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(NOT direct)
      set(direct "")
    endif()
    set(allowed ${target})
    set(queue ${direct})
    while(queue)
      list(POP_FRONT queue dep)
      if(NOT dep IN_LIST known OR dep IN_LIST allowed)
        continue()
      endif()
      list(APPEND allowed ${dep})
      get_target_property(passed ${dep} INTERFACE_LINK_LIBRARIES)
      if(passed)
        foreach(p ${passed})
          # A static library's PRIVATE links show as $<LINK_ONLY:...>: linked, not included.
          if(NOT p MATCHES "^\\$<LINK_ONLY:")
            list(APPEND queue ${p})
          endif()
        endforeach()
      endif()
    endwhile()
    list(JOIN allowed " " allowed_text)
    string(APPEND out "${folder} ${allowed_text}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${out}")
endfunction()

function(kelvo_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock
                                        Threads::Threads)
  # Some tests run the command or load the server library as a page's host would.
  target_compile_definitions(${name} PRIVATE
    KELVO_BUILT_LIBRARY="$<TARGET_FILE:kelvo>" KELVO_TOOL="$<TARGET_FILE:kelvo_tool>"
    KELVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(${name} kelvo kelvo_tool)
  # Tests never consult the user's registry: a class it names would come from another build.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600
    ENVIRONMENT "KELVO_REGISTRY=${CMAKE_BINARY_DIR}/tests-registry.json")
endfunction()
