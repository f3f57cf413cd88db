# Whole engine runs from hostile bytes: bytes to ets_optimize (open, scan, decide, write).
kompax_fuzz_target(fuzz_engine ${CMAKE_CURRENT_SOURCE_DIR}/EngineFuzz.cpp DEPS kompax_engine)
