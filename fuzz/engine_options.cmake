# The engine's option tags: command lines, aliases and validation, and the front end's
# argument parser.
kompax_fuzz_target(fuzz_engine_options ${CMAKE_CURRENT_SOURCE_DIR}/EtsTagSetFuzz.cpp
                   DEPS kompax_engine_cli)
