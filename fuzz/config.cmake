# Settings files: each archive form read on its own, and detection with the
# previous-version import.
foreach(form text:1 xml:2 binary:3 import:0)
  string(REPLACE ":" ";" parts ${form})
  list(GET parts 0 form_name)
  list(GET parts 1 form_number)
  kompax_fuzz_target(fuzz_config_${form_name} ${CMAKE_CURRENT_SOURCE_DIR}/ConfigFileFuzz.cpp
                     DEPS kompax_config)
  if(TARGET fuzz_config_${form_name})
    target_compile_definitions(fuzz_config_${form_name} PRIVATE KOMPAX_CONFIG_FORM=${form_number})
  endif()
endforeach()

# Image headers (icon files): kind and size read before decoding.
kompax_fuzz_target(fuzz_image_header ${CMAKE_CURRENT_SOURCE_DIR}/ImageHeaderFuzz.cpp
                   DEPS kompax_config)
