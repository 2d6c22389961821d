# Net: the asynchronous HTTP client (libcurl on a worker thread on desktop).
find_package(CURL REQUIRED)
find_package(Threads REQUIRED)
zigzag_engine_module(net SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/src/net/http_client_curl.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/net/url_encode.cpp
  DEPS Threads::Threads PRIVATE_DEPS CURL::libcurl)
