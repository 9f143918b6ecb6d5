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

# velor_strict(TARGET...): warnings are errors in these targets.
function(velor_strict)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -Werror)
  endforeach()
endfunction()

# velor_strict_tree(DIR): velor_strict on every target that builds code in
# DIR and its sub-folders. The top level calls it on every program folder,
# so a new program is strict from its first line.
function(velor_strict_tree dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      velor_strict(${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    velor_strict_tree(${sub})
  endforeach()
endfunction()
