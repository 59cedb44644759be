# The layers of the program: one static library per layer, each seeing only its own folders and,
# through the libraries it links, those below it.

# pictavo_add_layer(NAME FOLDERS folder... [EXCLUDE regex...])
# A static library of the .cpp, .h and .ui files of the folders. Its include path is a folder of
# links to its own folders alone, so that "folder/Header.h" finds a header of this layer or, by
# way of a linked library, of a lower one, and nothing else.
function(pictavo_add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "FOLDERS;EXCLUDE")
  set(sources)
  set(search_paths)
  set(view ${CMAKE_CURRENT_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${view})
  foreach(folder IN LISTS LAYER_FOLDERS)
    file(GLOB found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h
      ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.ui)
    list(APPEND sources ${found})
    list(APPEND search_paths ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  foreach(pattern IN LISTS LAYER_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${name} STATIC ${sources})
  # Headers of classes that hold their generated form by value include ui_*.h, also from tests.
  target_include_directories(${name} PUBLIC ${view} ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/include)
  set_target_properties(${name} PROPERTIES AUTOUIC_SEARCH_PATHS "${search_paths}")
endfunction()

# The targets that target links, directly or through others, as their names and the names of the
# targets they alias, and the library files it links by path.
function(pictavo_linked_targets target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
      continue()
    endif()
    set(links)
    get_target_property(imported ${current} IMPORTED)
    if(NOT imported)
      get_target_property(own ${current} LINK_LIBRARIES)
      if(own)
        list(APPEND links ${own})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      # $<LINK_ONLY:x> is how a static library passes on what it links privately.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(NOT link MATCHES "^\\$<")
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# pictavo_check_layer(TARGET FORBIDDEN target...)
# Stops the configuration when the layer links any of the forbidden targets or library files, also
# indirectly: a lower layer must not depend on a higher one nor on a library that only the higher
# ones use.
function(pictavo_check_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 CHECK "" "" "FORBIDDEN")
  pictavo_linked_targets(${target} linked)
  foreach(forbidden IN LISTS CHECK_FORBIDDEN)
    if(forbidden IN_LIST linked)
      message(FATAL_ERROR "${target} links ${forbidden}, which belongs to a higher layer")
    endif()
  endforeach()
endfunction()
