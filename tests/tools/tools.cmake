# The module graph read from the #include lines: the tool itself on small
# trees, and the repository's engine, which must stand in layers with no cycle.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME ModuleGraph.Tool COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/module_graph_test.py)
add_test(NAME ModuleGraph.NoCycle
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/module_graph.py --root ${PROJECT_SOURCE_DIR})
set_tests_properties(ModuleGraph.Tool ModuleGraph.NoCycle PROPERTIES LABELS layers)
set_tests_properties(ModuleGraph.NoCycle PROPERTIES WILL_FAIL OFF)
