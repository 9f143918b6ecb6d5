# The layer rule of the selection program, checked on its #include lines:
# a file includes headers of its own layer or of layers below it, never of
# one above. Run as: cmake -DSELECT_DIR=<select folder> -P check_layers.cmake
#
# The layers, top (the driver) to bottom (the shared base); main.cpp sits
# above them all:
#   run       the SELECT, AUDIT and CAPACITY commands and the run itself
#   input     the record loop: the "acc_" files in time order
#   handlers  one handler per system and record letter
#   sessions  the session table, matching, close-out
#   output    the statistics and audit records, the last-project choices
#   files     the run's data files, map trees, work files, end-of-run commit
#   spread    proration, shift spreading, capacity slots
#   base      messages, text helpers, counter blocks, the run context, the
#             input record, the handler signature, the session record
# Every folder of select/ must be named here, so a new one gets a place.
set(select_layer_order run input handlers sessions output files spread base)

# Each fault is printed on a line of its own (errors would be rewrapped).
set(faults 0)
macro(layer_fault text)
  message(NOTICE "${text}")
  math(EXPR faults "${faults} + 1")
endmacro()

if(NOT SELECT_DIR)
  message(FATAL_ERROR "SELECT_DIR is not set")
endif()

# Which layer holds each header of the program.
file(GLOB layer_dirs LIST_DIRECTORIES true ${SELECT_DIR}/*)
set(headers)
foreach(dir IN LISTS layer_dirs)
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(layer ${dir} NAME)
  list(FIND select_layer_order ${layer} rank)
  if(rank EQUAL -1)
    layer_fault("select/${layer}/ has no place in the layer order")
    continue()
  endif()
  file(GLOB layer_headers ${dir}/*.h)
  foreach(h IN LISTS layer_headers)
    get_filename_component(name ${h} NAME)
    if(DEFINED layer_of_${name})
      layer_fault("${name} is in both ${layer_of_${name}}/ and ${layer}/")
    endif()
    set(layer_of_${name} ${layer})
  endforeach()
endforeach()

file(GLOB_RECURSE sources ${SELECT_DIR}/*.cpp ${SELECT_DIR}/*.h)
foreach(source IN LISTS sources)
  file(RELATIVE_PATH rel ${SELECT_DIR} ${source})
  if(rel STREQUAL "main.cpp")
    set(rank -1)
  else()
    string(REGEX REPLACE "/.*" "" layer "${rel}")
    list(FIND select_layer_order ${layer} rank)
    if(rank EQUAL -1)
      continue()   # reported above
    endif()
  endif()
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" header "${line}")
    if(header MATCHES "^velor/")
      continue()   # the library sits below every program
    endif()
    if(NOT DEFINED layer_of_${header})
      layer_fault("select/${rel} includes \"${header}\", which is in no layer folder")
      continue()
    endif()
    list(FIND select_layer_order ${layer_of_${header}} header_rank)
    if(header_rank LESS rank)
      layer_fault("select/${rel} includes ${header} of ${layer_of_${header}}/, a layer above")
    endif()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} fault(s) against the layer order ${select_layer_order}")
endif()
