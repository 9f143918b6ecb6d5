# velor_program(NAME src...): a deliverable linked with the common library.
function(velor_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE velor)
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  set_property(GLOBAL APPEND PROPERTY VELOR_PROGRAMS ${name})
  set_property(GLOBAL APPEND PROPERTY VELOR_INSTALLED ${name})
  # Its folder is a program's folder (cmake/velor_folders.cmake).
  set_property(TARGET ${name} PROPERTY VELOR_DELIVERABLE ON)
endfunction()

# velor_help_file(FILE): a help file laid into the help directory.
function(velor_help_file file)
  get_filename_component(base ${file} NAME)
  configure_file(${file} ${VELOR_BUILD_HOME}/help/${base} COPYONLY)
  install(FILES ${file} DESTINATION help)
endfunction()

# velor_strict(TARGET...): warnings are errors in these targets when
# VELOR_WERROR is on.
function(velor_strict)
  if(NOT VELOR_WERROR)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -Werror)
  endforeach()
endfunction()

# velor_optimize_fully(TARGET...): these targets are built at -O3 in the
# default build (RelWithDebInfo), as Release builds everything: they hold
# the inner loops of the long runs (the record readers, the time
# conversions, the selection). The code is the same code: no fast-math, so
# every sum is added in its order and rounded as before. Sanitizer builds
# keep their level.
function(velor_optimize_fully)
  if(VELOR_SANITIZE)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O3>)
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

# velor_install_setuid_root(TARGET...): the installed programs become
# set-user-id root when the installation runs as root (a packager's fakeroot
# included). Installed by anyone else they stay plain, and the installation
# prints the two commands that root runs to finish the job.
function(velor_install_setuid_root)
  foreach(target IN LISTS ARGN)
    install(CODE "
      set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${target}\")
      execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(uid STREQUAL \"0\")
        execute_process(COMMAND chown 0:0 \"\${program}\" RESULT_VARIABLE failed)
        if(failed)
          message(FATAL_ERROR \"chown 0:0 \${program} failed\")
        endif()
        file(CHMOD \"\${program}\" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
             GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE SETUID)
      else()
        message(STATUS \"${target} is not set-user-id root (not installed by root); as root run: \"
                \"chown root:root \${program} && chmod 4755 \${program}\")
      endif()")
  endforeach()
endfunction()
