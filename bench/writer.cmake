# The engine's writer copying a large image-heavy file beside "qpdf in out" on the same file.
find_package(ZLIB)
if(ZLIB_FOUND AND TARGET kompax_engine)
  add_executable(writer_bench ${CMAKE_CURRENT_SOURCE_DIR}/WriterBench.cpp)
  target_link_libraries(writer_bench PRIVATE kompax_engine ZLIB::ZLIB benchmark::benchmark)
endif()
