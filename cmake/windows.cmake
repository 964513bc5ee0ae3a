# The Windows build: kelvo.dll, the in-process automation server, from the same core over
# the Win32 binding of the platform, plus the tools its tests under Wine use. Included by
# the top-level CMakeLists.txt when the toolchain targets Windows (cmake/mingw64.cmake,
# cmake/mingw32.cmake).
#
# KELVO_HOST_KELVO: the host's `kelvo` command (scripts/build.sh builds it first), whose
# `kelvo typelib` prints the interface definition that the type library is compiled from.

enable_language(C)
enable_language(RC)

set(KELVO_HOST_KELVO "" CACHE FILEPATH "the host's kelvo command, for the interface definition")
if(NOT KELVO_HOST_KELVO)
  message(FATAL_ERROR "KELVO_HOST_KELVO must name the host's kelvo command (scripts/build.sh sets it)")
endif()
if(NOT KELVO_WIDL)
  set(KELVO_WIDL ${KELVO_MINGW_TRIPLET}-widl)
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KELVO_WIDL_TARGET --win64)
else()
  set(KELVO_WIDL_TARGET --win32)
endif()

set(KELVO_WIN_SRC ${CMAKE_SOURCE_DIR}/src)
set(KELVO_WIN_IDL ${KELVO_WIN_SRC}/server/windows/idl)
set(KELVO_GEN ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KELVO_GEN})

# The script host's identifiers, as the platform's headers (mingw-w64's asptlb.h) give them.
find_file(KELVO_ASPTLB_H asptlb.h REQUIRED)
function(kelvo_guid_from_header header name out)
  file(STRINGS ${header} line REGEX "DEFINE_GUID\\(${name},")
  if(NOT line)
    message(FATAL_ERROR "${name} is not declared in ${header}")
  endif()
  string(REGEX REPLACE ".*DEFINE_GUID\\(${name},([^)]*)\\).*" "\\1" args "${line}")
  string(REPLACE "," ";" parts "${args}")
  set(hex "")
  set(widths 8 4 4 2 2 2 2 2 2 2 2)
  foreach(i RANGE 10)
    list(GET parts ${i} part)
    list(GET widths ${i} width)
    string(STRIP "${part}" part)
    string(REGEX REPLACE "^0[xX]" "" part "${part}")
    string(LENGTH "${part}" len)
    while(len LESS width)
      set(part "0${part}")
      math(EXPR len "${len} + 1")
    endwhile()
    string(TOUPPER "${part}" part)
    list(APPEND hex ${part})
  endforeach()
  list(GET hex 0 a)
  list(GET hex 1 b)
  list(GET hex 2 c)
  list(GET hex 3 d0)
  list(GET hex 4 d1)
  list(SUBLIST hex 5 6 tail)
  string(JOIN "" e ${tail})
  set(${out} "${a}-${b}-${c}-${d0}${d1}-${e}" PARENT_SCOPE)
endfunction()
kelvo_guid_from_header(${KELVO_ASPTLB_H} IID_IScriptingContext KELVO_IID_SCRIPTING_CONTEXT)
kelvo_guid_from_header(${KELVO_ASPTLB_H} LIBID_ASPTypeLibrary KELVO_LIBID_ASP)
configure_file(${KELVO_WIN_IDL}/scripting_context.idl.in ${KELVO_GEN}/scripting_context.idl @ONLY)
configure_file(${KELVO_WIN_IDL}/asp.idl.in ${KELVO_GEN}/asp.idl @ONLY)

set(KELVO_WIDL_FLAGS --nostdinc ${KELVO_WIDL_TARGET} -t -I ${KELVO_GEN} -I ${KELVO_WIN_IDL} -L ${KELVO_GEN})
add_custom_command(OUTPUT ${KELVO_GEN}/stdole2.tlb
  COMMAND ${KELVO_WIDL} ${KELVO_WIDL_FLAGS} -o ${KELVO_GEN}/stdole2.tlb ${KELVO_WIN_IDL}/stdole2.idl
  DEPENDS ${KELVO_WIN_IDL}/stdole2.idl ${KELVO_WIN_IDL}/oaidl.idl)
add_custom_command(OUTPUT ${KELVO_GEN}/asp.tlb
  COMMAND ${KELVO_WIDL} ${KELVO_WIDL_FLAGS} -o ${KELVO_GEN}/asp.tlb ${KELVO_GEN}/asp.idl
  DEPENDS ${KELVO_GEN}/asp.idl ${KELVO_GEN}/scripting_context.idl ${KELVO_GEN}/stdole2.tlb)
add_custom_command(OUTPUT ${KELVO_GEN}/Kelvo.idl
  COMMAND ${KELVO_HOST_KELVO} typelib --out ${KELVO_GEN}/Kelvo.idl
  DEPENDS ${KELVO_HOST_KELVO})
add_custom_command(OUTPUT ${KELVO_GEN}/kelvo.tlb
  COMMAND ${KELVO_WIDL} ${KELVO_WIDL_FLAGS} -o ${KELVO_GEN}/kelvo.tlb ${KELVO_WIN_IDL}/typelib.idl
  DEPENDS ${KELVO_GEN}/Kelvo.idl ${KELVO_WIN_IDL}/typelib.idl ${KELVO_GEN}/asp.tlb
          ${KELVO_GEN}/stdole2.tlb)
set(KELVO_TLB ${KELVO_GEN}/kelvo.tlb)
configure_file(${KELVO_WIN_SRC}/server/windows/kelvo.rc.in ${KELVO_GEN}/kelvo.rc @ONLY)
set_source_files_properties(${KELVO_GEN}/kelvo.rc PROPERTIES OBJECT_DEPENDS ${KELVO_TLB})
add_custom_target(kelvo_type_libraries DEPENDS ${KELVO_TLB} ${KELVO_GEN}/asp.tlb)

# Every file of the Windows build sees the C library's missing GNU pieces, and no
# <windows.h> macro for min and max.
add_compile_definitions(NOMINMAX _WIN32_WINNT=0x0601)
add_compile_options(-include ${KELVO_WIN_SRC}/platform/compat/win32/gnu_string.h)
include_directories(${KELVO_WIN_SRC} ${KELVO_WIN_SRC}/platform/compat/win32)
# One file per system DLL only: the C and C++ runtimes go inside.
set(KELVO_WIN_LINK -static -static-libgcc -static-libstdc++)

# The platform and the core from the lists in their folders' CMakeLists.txt, as the host
# builds them; each folder says there what it builds on Windows.
set(KELVO_INCLUDE_ROOT ${KELVO_WIN_SRC})
include(${CMAKE_SOURCE_DIR}/cmake/kelvo.cmake)
foreach(folder platform multipart/search multipart names results storage component server)
  add_subdirectory(${KELVO_WIN_SRC}/${folder} ${CMAKE_BINARY_DIR}/src/${folder})
endforeach()

# kelvo.dll: exactly the four entry points, undecorated (--kill-at) on i686 too.
set(KELVO_WIN_SERVER com_class_factory.cpp dll_main.cpp dual_vtables.cpp interface_binding.cpp
  server_module.cpp windows_registration.cpp)
list(TRANSFORM KELVO_WIN_SERVER PREPEND ${KELVO_WIN_SRC}/server/windows/)
add_library(kelvo SHARED ${KELVO_WIN_SERVER} ${KELVO_GEN}/kelvo.rc
  ${KELVO_WIN_SRC}/server/windows/kelvo.def)
add_dependencies(kelvo kelvo_type_libraries)
set_target_properties(kelvo PROPERTIES PREFIX "" OUTPUT_NAME kelvo)
target_link_libraries(kelvo PRIVATE kelvo_server kelvo_component kelvo_results kelvo_platform
  advapi32 ${KELVO_WIN_LINK})
target_link_options(kelvo PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup -s)

if(EXISTS ${CMAKE_SOURCE_DIR}/tests/windows/CMakeLists.txt)
  add_subdirectory(tests/windows)
endif()
