# The tree that `cmake --install` lays out, run from wherever it is put.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME install_tree
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_tree.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(install_tree PROPERTIES TIMEOUT 60)
endif()
