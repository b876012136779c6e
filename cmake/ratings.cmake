# ---- Ratings (Glicko-2) and the server's store (SQLite, PostgreSQL) -----------------
# Included from the top-level CMakeLists.txt after the test helpers.
# brickduel_rating is arithmetic only; brickduel_store keeps people, results
# and the computer levels' ratings in SQLite (libsqlite3) or PostgreSQL
# (libpq). The game's server links both, so both libraries are required.
add_library(brickduel_rating STATIC src/rating/rating.cpp)
target_include_directories(brickduel_rating PUBLIC src)

if(TARGET rating_test)
  target_link_libraries(rating_test PRIVATE brickduel_rating)
endif()

# A browser build keeps no databases: the arithmetic only.
if(EMSCRIPTEN)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
file(GLOB STORE_SOURCES CONFIGURE_DEPENDS src/store/*.cpp)
add_library(brickduel_store STATIC ${STORE_SOURCES})
target_include_directories(brickduel_store PUBLIC src)
target_link_libraries(brickduel_store PUBLIC brickduel_rating PRIVATE PkgConfig::SQLITE3 PkgConfig::LIBPQ ZLIB::ZLIB)

# The storage tests run against SQLite files and a throwaway PostgreSQL
# cluster, started once for the run (fixture store_pg) on a Unix socket in a
# folder named after this build tree, so two build trees never share one.
string(MD5 store_pg_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${store_pg_hash}" 0 12 store_pg_hash)
set(STORE_PG_DIR /tmp/brickduel-pg-${store_pg_hash})
set(STORE_PG_SCRIPT ${CMAKE_SOURCE_DIR}/tests/store/pg_cluster.sh)
add_test(NAME store.pg_start COMMAND bash ${STORE_PG_SCRIPT} fresh ${STORE_PG_DIR})
add_test(NAME store.pg_stop COMMAND bash ${STORE_PG_SCRIPT} remove ${STORE_PG_DIR})
set_tests_properties(store.pg_start PROPERTIES FIXTURES_SETUP store_pg LABELS unit TIMEOUT 120)
set_tests_properties(store.pg_stop PROPERTIES FIXTURES_CLEANUP store_pg LABELS unit TIMEOUT 120)

# store_writer: the test program that records a stream of results, killed
# and restarted by the crash tests.
add_executable(store_writer tests/store/store_writer.cpp)
target_link_libraries(store_writer PRIVATE brickduel_store)

if(GTest_FOUND)
  file(GLOB STORE_TESTS CONFIGURE_DEPENDS tests/store/*_test.cpp)
  foreach(source ${STORE_TESTS})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source} tests/store/backends.cpp)
    target_link_libraries(${name} PRIVATE brickduel_store PkgConfig::LIBPQ PkgConfig::SQLITE3 GTest::gtest GTest::gtest_main)
    target_include_directories(${name} PRIVATE tests)
    target_compile_definitions(${name} PRIVATE
      STORE_PG_SCRIPT="${STORE_PG_SCRIPT}" STORE_WRITER="$<TARGET_FILE:store_writer>")
    add_dependencies(${name} store_writer)
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS unit FIXTURES_REQUIRED store_pg
        ENVIRONMENT "BRICKDUEL_TEST_PG=postgresql://brickduel@/postgres?host=${STORE_PG_DIR}")
  endforeach()
endif()

# store_bench: results written a second on each database (make bench).
add_executable(store_bench bench/store_bench.cpp)
target_link_libraries(store_bench PRIVATE brickduel_store)

# The server keeps its names and rated results in the store.
if(TARGET brickduel_server)
  target_link_libraries(brickduel_server PUBLIC brickduel_store)
endif()

# The server's ratings: the rule, the writer, the lobby's pages, on both
# databases; rated_writer is the stream of results the SIGKILL test kills.
if(TARGET brickduel_server AND TARGET brickduel)
  add_executable(rated_writer tests/server/rated_writer.cpp)
  target_link_libraries(rated_writer PRIVATE brickduel_server brickduel_game brickduel_headless)
  if(GTest_FOUND)
    add_executable(rated_test tests/server/rated_store.cpp tests/store/backends.cpp)
    target_link_libraries(rated_test PRIVATE brickduel_server brickduel_game brickduel_headless
      PkgConfig::LIBPQ PkgConfig::SQLITE3 GTest::gtest GTest::gtest_main)
    target_include_directories(rated_test PRIVATE tests)
    target_compile_definitions(rated_test PRIVATE STORE_PG_SCRIPT="${STORE_PG_SCRIPT}"
      STORE_WRITER="$<TARGET_FILE:store_writer>" RATED_WRITER="$<TARGET_FILE:rated_writer>"
      BRICKDUEL_BIN="$<TARGET_FILE:brickduel>")
    add_dependencies(rated_test rated_writer brickduel)
    gtest_discover_tests(rated_test TEST_PREFIX "rated_test." DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS unit FIXTURES_REQUIRED store_pg
        ENVIRONMENT "BRICKDUEL_TEST_PG=postgresql://brickduel@/postgres?host=${STORE_PG_DIR}")

    # Keys linked into one person through the lobby, on both databases.
    add_executable(linked_keys_test tests/server/linked_keys.cpp tests/store/backends.cpp)
    target_link_libraries(linked_keys_test PRIVATE brickduel_server brickduel_game brickduel_headless
      PkgConfig::LIBPQ PkgConfig::SQLITE3 GTest::gtest GTest::gtest_main)
    target_include_directories(linked_keys_test PRIVATE tests)
    target_compile_definitions(linked_keys_test PRIVATE STORE_PG_SCRIPT="${STORE_PG_SCRIPT}")
    gtest_discover_tests(linked_keys_test TEST_PREFIX "linked_keys_test." DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS unit FIXTURES_REQUIRED store_pg
        ENVIRONMENT "BRICKDUEL_TEST_PG=postgresql://brickduel@/postgres?host=${STORE_PG_DIR}")
  endif()
endif()

# rating_newcomer: games until a newcomer's deviation is under 100 against
# the computer's levels (make bench).
if(TARGET brickduel_server)
  add_executable(rating_newcomer bench/rating_newcomer.cpp)
  target_link_libraries(rating_newcomer PRIVATE brickduel_server brickduel_game brickduel_headless)
endif()

# Rated games through the lobby with real match processes (the terminal
# backend, started detached, as the server runs them).
# lobby_matches_test: leaving and coming back, and many sessions churning
# through matches; kept_play_test: the games the match processes record;
# kept_files_test: their files served over HTTP.
# The sanitizer build runs them all (labelled server).
if(TARGET brickduel_server AND TARGET brickduel_terminal AND GTest_FOUND)
  foreach(name rated_play lobby_matches kept_play kept_files)
    add_executable(${name}_test tests/server/${name}.cpp tests/store/backends.cpp)
    target_link_libraries(${name}_test PRIVATE brickduel_server brickduel_game brickduel_terminal
      PkgConfig::LIBPQ PkgConfig::SQLITE3 GTest::gtest GTest::gtest_main)
    target_include_directories(${name}_test PRIVATE tests)
    target_compile_definitions(${name}_test PRIVATE STORE_PG_SCRIPT="${STORE_PG_SCRIPT}")
    gtest_discover_tests(${name}_test TEST_PREFIX "${name}_test." DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "unit;server" TIMEOUT 180)
  endforeach()
endif()
