# Third-party libraries, all from Debian packages (scripts/setup.sh installs them).
# Each is exposed as an imported target dep::<name>.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

macro(fq_pkg name)
  pkg_check_modules(PC_${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  add_library(dep::${name} ALIAS PkgConfig::PC_${name})
endmacro()

fq_pkg(sqlite sqlite3)
fq_pkg(icu icu-i18n icu-uc)
fq_pkg(re2 re2)
fq_pkg(fmt fmt)
fq_pkg(ssl openssl)
fq_pkg(curl libcurl)
fq_pkg(zip libzip)
fq_pkg(glfw glfw3)
fq_pkg(gl opengl)
fq_pkg(freetype freetype2)
fq_pkg(secret libsecret-1)
fq_pkg(md4c md4c md4c-html)
fq_pkg(json nlohmann_json)
fq_pkg(httplib cpp-httplib)
fq_pkg(gio gio-2.0)

# libimgui.a carries the GLFW and OpenGL 3 back ends; stb provides image decoding.
add_library(dep_imgui INTERFACE)
target_include_directories(dep_imgui INTERFACE /usr/include/imgui)
target_link_libraries(dep_imgui INTERFACE imgui stb dep::glfw dep::gl dep::freetype ${CMAKE_DL_LIBS})
add_library(dep::imgui ALIAS dep_imgui)

add_library(dep_stb INTERFACE)
target_include_directories(dep_stb INTERFACE /usr/include/stb)
target_link_libraries(dep_stb INTERFACE stb)
add_library(dep::stb ALIAS dep_stb)

add_library(dep::threads ALIAS Threads::Threads)
