# Texts the common library reads from settings files: quantities and base64.
kompax_fuzz_target(fuzz_common_text ${CMAKE_CURRENT_SOURCE_DIR}/CommonTextFuzz.cpp
                   DEPS kompax_common)
