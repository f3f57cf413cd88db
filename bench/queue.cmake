# N engine jobs through the job queue on N runners beside the same jobs on one runner.
if(TARGET kompax_jobs)
  add_executable(queue_bench ${CMAKE_CURRENT_SOURCE_DIR}/QueueBench.cpp)
  target_link_libraries(queue_bench PRIVATE kompax_jobs benchmark::benchmark)
endif()
