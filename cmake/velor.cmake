# velor_program(NAME src...): a deliverable linked with the common library.
function(velor_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE velor)
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  set_property(GLOBAL APPEND PROPERTY VELOR_PROGRAMS ${name})
endfunction()

# velor_help_file(FILE): a help file laid into the help directory.
function(velor_help_file file)
  get_filename_component(base ${file} NAME)
  configure_file(${file} ${VELOR_BUILD_HOME}/help/${base} COPYONLY)
  install(FILES ${file} DESTINATION help)
endfunction()

# velor_strict(TARGET...): warnings are errors in these targets. Every
# folder whose code builds clean calls it on its targets; a folder still
# being built calls it once its code is clean.
function(velor_strict)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -Werror)
  endforeach()
endfunction()
