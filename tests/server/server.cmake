# The online service: its core on SQLite, Redis and a Redis Cluster, and
# zigzag-server end to end over HTTP (with its reliability under kills and
# outages). Redis servers are started by the tests on loopback ports.
add_library(service_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/processes.cpp)
target_compile_definitions(service_test_support PRIVATE ZIGZAG_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_include_directories(service_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(service_test_support PUBLIC zigzag_replay_format zigzag_service_routes)
zigzag_warnings(service_test_support)

zigzag_add_test(service_validation_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core/validation_test.cpp
  LIBS zigzag_service)

# The route table alone: a header, tested without the service's code (with
# the game's URL encoding, as its HTTP client builds addresses).
zigzag_add_test(service_routes_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core/routes_test.cpp
  LIBS zigzag_service_routes engine_net)

zigzag_add_test(service_store_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core/service_store_test.cpp
  LIBS zigzag_service service_test_support
  LABELS services)

zigzag_add_test(sqlite_ranks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core/sqlite_ranks_test.cpp
  LIBS zigzag_service)

zigzag_add_test(replay_posts_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core/replay_posts_test.cpp
  LIBS zigzag_service service_test_support)

# The same posts with the real check: runs recorded by the built-in player
# and played again by the verifier.
zigzag_add_test(verified_posts_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core/verified_posts_test.cpp
  LIBS zigzag_service zigzag_replay_check zigzag_runner service_test_support TIMEOUT 600)
zigzag_add_test(service_session_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core/session_test.cpp
  LIBS zigzag_service service_test_support)
find_package(SQLite3 REQUIRED)
target_link_libraries(service_session_test PRIVATE SQLite::SQLite3)

zigzag_add_test(redis_cluster_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core/redis_cluster_test.cpp
  LIBS zigzag_service service_test_support)

zigzag_add_test(server_http_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http/server_http_test.cpp
  LIBS zigzag_service service_test_support PkgConfig::HTTPLIB)
add_dependencies(server_http_test zigzag-server)

zigzag_add_test(server_limits_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http/server_limits_test.cpp
  LIBS zigzag_service service_test_support PkgConfig::HTTPLIB)
add_dependencies(server_limits_test zigzag-server)

zigzag_add_test(server_ops_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http/server_ops_test.cpp
  LIBS zigzag_service service_test_support PkgConfig::HTTPLIB)
add_dependencies(server_ops_test zigzag-server)
target_compile_definitions(server_ops_test PRIVATE ZIGZAG_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

zigzag_add_test(server_reliability_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http/server_reliability_test.cpp
  LIBS zigzag_service service_test_support PkgConfig::HTTPLIB)
add_dependencies(server_reliability_test zigzag-server)
find_package(SQLite3 REQUIRED)
target_link_libraries(server_reliability_test PRIVATE SQLite::SQLite3)

# GCC 12 at -O3 reports a false -Wrestrict inside std::string concatenation
# ("literal" + std::string), which these tests use freely.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(target service_test_support service_validation_test service_routes_test service_store_test service_session_test
                 replay_posts_test verified_posts_test redis_cluster_test
                 server_http_test server_limits_test server_ops_test server_reliability_test)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endforeach()
endif()

# The answers' heads the server writes itself, against Beast's serializer.
find_package(Boost 1.74 REQUIRED)
zigzag_add_test(server_answer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http/http_answer_test.cpp ${PROJECT_SOURCE_DIR}/server/http/http_answer.cpp
  LIBS Boost::headers)
target_include_directories(server_answer_test PRIVATE ${PROJECT_SOURCE_DIR}/server/http)
target_compile_definitions(server_answer_test PRIVATE BOOST_BEAST_USE_STD_STRING_VIEW)
