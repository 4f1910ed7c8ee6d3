include("${CMAKE_CURRENT_LIST_DIR}/QuembrantTilesTargets.cmake")
