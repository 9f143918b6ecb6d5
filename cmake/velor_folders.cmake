# The folder rule of the suite: a program's folder is private to its
# program. Code that several programs share lives in the library or in a
# folder of its own (maintenance/, pricing/, session/, storage_weeks/), and
# such a folder uses no program's code either. Checked when the build is
# configured:
#   - no target outside a program's folder links a library built in that
#     folder, and none takes an include directory inside it;
#   - no source reaches into another folder with #include "../...".
# The tests (tests/) may link any program's core; they are not checked.
#
# A program folder is a top-level folder that builds a deliverable
# (velor_program marks each one with the target property VELOR_DELIVERABLE).

# velor_folder_targets(DIR OUT): every target built in DIR and its sub-folders.
function(velor_folder_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    velor_folder_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# velor_check_folders(ROOT DIR...): the rule over the top-level folders DIR
# of the source tree ROOT. Each fault is printed on a line of its own, then
# the configuration stops.
function(velor_check_folders root)
  set(faults 0)
  set(folders ${ARGN})
  set(program_folders)
  foreach(dir IN LISTS folders)
    get_filename_component(name ${dir} NAME)
    velor_folder_targets(${dir} targets)
    set(targets_of_${name} ${targets})
    foreach(target IN LISTS targets)
      set(folder_of_${target} ${name})
      get_target_property(deliverable ${target} VELOR_DELIVERABLE)
      if(deliverable)
        list(APPEND program_folders ${name})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES program_folders)

  foreach(dir IN LISTS folders)
    get_filename_component(name ${dir} NAME)
    foreach(target IN LISTS targets_of_${name})
      get_target_property(links ${target} LINK_LIBRARIES)
      get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
      set(all_links ${links} ${interface_links})
      list(REMOVE_DUPLICATES all_links)
      foreach(lib IN LISTS all_links)
        if(NOT lib OR NOT TARGET ${lib})
          continue()
        endif()
        get_target_property(aliased ${lib} ALIASED_TARGET)
        if(aliased)
          set(lib ${aliased})
        endif()
        set(owner "${folder_of_${lib}}")
        if(owner AND NOT owner STREQUAL name AND owner IN_LIST program_folders)
          message(NOTICE "${name}/: ${target} links ${lib}, which belongs to the program folder ${owner}/")
          math(EXPR faults "${faults} + 1")
        endif()
      endforeach()
      get_target_property(include_dirs ${target} INCLUDE_DIRECTORIES)
      get_target_property(interface_dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
      set(all_dirs ${include_dirs} ${interface_dirs})
      list(REMOVE_DUPLICATES all_dirs)
      foreach(inc IN LISTS all_dirs)
        if(NOT inc OR inc MATCHES "^\\$<")
          continue()
        endif()
        cmake_path(SET inc NORMALIZE "${inc}")
        foreach(program IN LISTS program_folders)
          string(FIND "${inc}/" "${root}/${program}/" at)
          if(NOT program STREQUAL name AND at EQUAL 0)
            message(NOTICE "${name}/: ${target} takes the include directory ${inc} of the program folder ${program}/")
            math(EXPR faults "${faults} + 1")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()

  velor_check_folder_includes(${root} include_faults ${folders})
  math(EXPR faults "${faults} + ${include_faults}")
  if(faults GREATER 0)
    message(FATAL_ERROR "${faults} fault(s) against the folder rule: a program's folder is private to its program")
  endif()
endfunction()

# velor_check_folder_includes(ROOT OUT DIR...): counts in OUT (and prints)
# the sources of the folders DIR whose #include "../..." lines leave their
# own top-level folder.
function(velor_check_folder_includes root out)
  set(faults 0)
  foreach(dir IN LISTS ARGN)
    get_filename_component(name ${dir} NAME)
    file(GLOB_RECURSE sources ${dir}/*.cpp ${dir}/*.h ${dir}/*.def ${dir}/*.in)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.\\./")
      get_filename_component(source_dir ${source} DIRECTORY)
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" header "${line}")
        get_filename_component(target_path ${header} ABSOLUTE BASE_DIR ${source_dir})
        string(FIND "${target_path}" "${root}/${name}/" at)
        if(NOT at EQUAL 0)
          file(RELATIVE_PATH rel ${root} ${source})
          message(NOTICE "${rel} includes \"${header}\", outside ${name}/")
          math(EXPR faults "${faults} + 1")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} ${faults} PARENT_SCOPE)
endfunction()
