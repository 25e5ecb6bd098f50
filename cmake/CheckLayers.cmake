# Which folder of src/ may include which (run by CTest as velk_layers, and by hand with
#   cmake -DSOURCE_DIR=<the project's root> -P cmake/CheckLayers.cmake).
#
# The folders form one chain, from the foundation up to the player's start; a file may include the
# headers of its own folder and of the folders before it, never of one after it:
#
#   tech paper model questions session script startup          the core (no Qt)
#   gui/controls gui/viewers gui/windows gui/app                the GUI, layer by layer
#   player                                                      the program's entry
#
# The tool (cli) stands beside the GUI: it uses the core and nothing of the GUI, and nobody uses it.
# Every file of src/gui lies in one of the layer folders, and a header is included by its path from
# src/ ("gui/controls/PaperViewer.h"), or by its bare name from its own folder.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers: set SOURCE_DIR to the project's root")
endif()

set(_chain tech paper model questions session script startup
           gui/controls gui/viewers gui/windows gui/app player)
list(FIND _chain startup _core_top)

# The folder a path (relative to src/) belongs to: its first part, or its first two below gui/.
# Sets out to "" for a path directly in gui/.
function(_layer_of path out)
  string(REPLACE "/" ";" _parts "${path}")
  list(LENGTH _parts _n)
  list(GET _parts 0 _first)
  if(_first STREQUAL "gui")
    if(_n LESS 3)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    list(GET _parts 1 _second)
    set(${out} "gui/${_second}" PARENT_SCOPE)
  else()
    set(${out} "${_first}" PARENT_SCOPE)
  endif()
endfunction()

# Whether folder `from` may include a header of folder `to`.
function(_may_include from to out)
  set(${out} FALSE PARENT_SCOPE)
  list(FIND _chain "${to}" _to_rank)
  if(from STREQUAL "cli")
    if(to STREQUAL "cli" OR (_to_rank GREATER -1 AND NOT _to_rank GREATER _core_top))
      set(${out} TRUE PARENT_SCOPE)
    endif()
    return()
  endif()
  list(FIND _chain "${from}" _from_rank)
  if(_to_rank GREATER -1 AND NOT _to_rank GREATER _from_rank)
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

set(_known ${_chain} cli)
set(_faults "")
file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
list(SORT _files)
foreach(_file ${_files})
  _layer_of("${_file}" _from)
  if(_from STREQUAL "")
    list(APPEND _faults "src/${_file}: lies in no layer folder of src/gui (controls, viewers, windows, app)")
    continue()
  endif()
  if(NOT _from IN_LIST _known)
    list(APPEND _faults "src/${_file}: ${_from} is no known folder (give it its place in cmake/CheckLayers.cmake)")
    continue()
  endif()
  # Only the include lines: other lines of C++ may hold brackets and semicolons, which a CMake
  # list would not keep apart.
  file(STRINGS ${SOURCE_DIR}/src/${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_line IN LISTS _lines)
    if(NOT _line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
      continue()
    endif()
    set(_inc "${CMAKE_MATCH_1}")
    set(_where "src/${_file}: includes \"${_inc}\"")
    if(_inc MATCHES "^\\.")
      list(APPEND _faults "${_where}: include headers by their path from src/")
      continue()
    endif()
    if(NOT _inc MATCHES "/")
      continue()  # a header of the same folder
    endif()
    _layer_of("${_inc}" _to)
    if(_to STREQUAL "")
      list(APPEND _faults "${_where}: the GUI's headers lie in its layer folders (gui/controls/...)")
      continue()
    endif()
    if(NOT _to IN_LIST _known)
      list(APPEND _faults "${_where}: ${_to} is no folder of src/")
      continue()
    endif()
    _may_include("${_from}" "${_to}" _ok)
    if(NOT _ok)
      list(APPEND _faults "${_where}: ${_from} may not use ${_to}")
    endif()
  endforeach()
endforeach()

list(LENGTH _files _count)
if(_faults)
  list(LENGTH _faults _n)
  string(JOIN "\n" _text ${_faults})
  message(FATAL_ERROR "${_text}\n${_n} finding(s) against the layers (see cmake/CheckLayers.cmake)")
endif()
message(STATUS "CheckLayers: ${_count} files, every include follows the layers")
