# ---- The web page (make web): the game compiled to WebAssembly by emscripten --------
# Included by CMakeLists.txt instead of everything else when the compiler is
# emscripten's. The tools that run while building (the shop picture's
# compiler, the page's font from the console font the pictures use) come
# from the native build in BRICKDUEL_HOST_BUILD. The output is the page's
# folder BRICKDUEL_WEB_OUT: index.html, brickduel.js, brickduel.wasm, font.bin.
set(BRICKDUEL_HOST_BUILD "" CACHE PATH "A native build folder holding screenimage and webfont")
set(BRICKDUEL_WEB_OUT ${CMAKE_BINARY_DIR}/page CACHE PATH "Where the page's files go")
set(BRICKDUEL_FONT /usr/share/consolefonts/default8x16.psf.gz CACHE FILEPATH "The 8x16 PSF console font")
if(NOT EXISTS ${BRICKDUEL_HOST_BUILD}/screenimage OR NOT EXISTS ${BRICKDUEL_HOST_BUILD}/webfont)
  message(FATAL_ERROR "BRICKDUEL_HOST_BUILD must be a native build with screenimage and webfont built")
endif()

set(SHOP_IMAGE_SOURCE ${CMAKE_BINARY_DIR}/generated/shop_image.cpp)
add_custom_command(
  OUTPUT ${SHOP_IMAGE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${BRICKDUEL_HOST_BUILD}/screenimage ${CMAKE_SOURCE_DIR}/assets/shop.txt ${CMAKE_BINARY_DIR}/ZELKOVAR.BIN
          ${SHOP_IMAGE_SOURCE} BuiltInShopImage
  DEPENDS ${CMAKE_SOURCE_DIR}/assets/shop.txt
  COMMENT "Compiling the shop screen picture")
configure_file(src/frontend/version.h.in ${CMAKE_BINARY_DIR}/generated/version.h @ONLY)

# Everything of the game but the other backends and zlib's compression (platform/web/zip.cpp instead).
file(GLOB WEB_SOURCES CONFIGURE_DEPENDS
  src/platform/*.cpp src/stream/*.cpp src/record/*.cpp src/engine/*.cpp src/shop/*.cpp src/screen/*.cpp
  src/input/*.cpp src/sound/*.cpp src/frontend/*.cpp src/bot/*.cpp src/net/*.cpp src/app/*.cpp
  src/platform/web/*.cpp)
list(FILTER WEB_SOURCES EXCLUDE REGEX "/stream/zip\\.cpp$|/app/main_[^/]*\\.cpp$|/app/server_exec\\.cpp$")
add_executable(brickduel-web ${WEB_SOURCES} ${SHOP_IMAGE_SOURCE} src/app/main_web.cpp)
target_include_directories(brickduel-web PRIVATE src ${CMAKE_BINARY_DIR}/generated)
# The page's own files before page.js, which calls them.
set(WEB_PAGE_JS_DIR ${CMAKE_SOURCE_DIR}/src/platform/web)
set(WEB_PAGE_JS ${WEB_PAGE_JS_DIR}/layout.js ${WEB_PAGE_JS_DIR}/legend.js ${WEB_PAGE_JS_DIR}/touch.js
    ${WEB_PAGE_JS_DIR}/gamepad.js ${WEB_PAGE_JS_DIR}/tones.js ${WEB_PAGE_JS_DIR}/identity.js ${WEB_PAGE_JS_DIR}/page.js)
list(TRANSFORM WEB_PAGE_JS PREPEND "SHELL:--pre-js " OUTPUT_VARIABLE WEB_PRE_JS)
set_target_properties(brickduel-web PROPERTIES OUTPUT_NAME brickduel SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${BRICKDUEL_WEB_OUT} LINK_DEPENDS "${WEB_PAGE_JS}")
target_compile_options(brickduel-web PRIVATE -Os)
# Asyncify keeps the game's blocking loops: a wait returns to the browser.
target_link_options(brickduel-web PRIVATE -Os -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sALLOW_MEMORY_GROWTH
  -sENVIRONMENT=web -sEXPORTED_RUNTIME_METHODS=callMain -sFORCE_FILESYSTEM ${WEB_PRE_JS})

add_custom_command(
  OUTPUT ${BRICKDUEL_WEB_OUT}/font.bin
  COMMAND ${BRICKDUEL_HOST_BUILD}/webfont ${BRICKDUEL_FONT} ${BRICKDUEL_WEB_OUT}/font.bin
  DEPENDS ${BRICKDUEL_FONT}
  COMMENT "The page's font from the console font")
add_custom_command(
  OUTPUT ${BRICKDUEL_WEB_OUT}/index.html
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/src/platform/web/index.html ${BRICKDUEL_WEB_OUT}/index.html
  DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/web/index.html)
add_custom_target(web-files ALL DEPENDS ${BRICKDUEL_WEB_OUT}/font.bin ${BRICKDUEL_WEB_OUT}/index.html)
