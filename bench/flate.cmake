# Our Flate decoder beside zlib's inflate on the same data.
find_package(ZLIB)
if(ZLIB_FOUND AND TARGET kompax_pdfcore)
  add_executable(flate_bench ${CMAKE_CURRENT_SOURCE_DIR}/FlateBench.cpp)
  target_link_libraries(flate_bench PRIVATE kompax_pdfcore ZLIB::ZLIB benchmark::benchmark)
endif()
