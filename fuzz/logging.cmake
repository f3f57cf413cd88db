# The logging framework's text inputs: filter expressions (tokenizer, parser,
# stack machine) and message templates with per-field format specs.
kompax_fuzz_target(fuzz_logging_filter ${CMAKE_CURRENT_SOURCE_DIR}/LoggingFilterFuzz.cpp
                   DEPS kompax_logging)
kompax_fuzz_target(fuzz_logging_template ${CMAKE_CURRENT_SOURCE_DIR}/LoggingTemplateFuzz.cpp
                   DEPS kompax_logging)
