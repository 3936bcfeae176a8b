# The game: its routines, the executable, and its tests.
mode13_program(noughts NAMESPACE noughts SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/board.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exit_sequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mouse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/opponent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/planes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scores.cpp
  ${CMAKE_CURRENT_LIST_DIR}/turn_loops.cpp)
target_link_libraries(noughts_routines PUBLIC noughts_loader)

if(MODE13_TESTS)
  mode13_test(noughts_game_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/game_fixture.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/board_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/opponent_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/scores_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/exit_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/turn_loops_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/program_test.cpp
    LIBS noughts_routines mode13_host mode13_test_support)
  # CheckResults with a DrawScores of its own that records the calls.
  mode13_test(noughts_results_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/results_test.cpp
    LIBS noughts_routines)
  mode13_test(noughts_end_to_end_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/end_to_end_test.cpp
    LIBS mode13_test_support mode13_common GIF::GIF)
  add_dependencies(noughts_end_to_end_test noughts)
  mode13_benchmark(noughts_benchmark
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/noughts_benchmark.cpp
    LIBS noughts_routines)
endif()

# The game in a real window under Xvfb, driven with xdotool.
if(MODE13_TESTS AND MODE13_WINDOW)
  mode13_test(noughts_window_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window_test.cpp
    LIBS mode13_window_test_support mode13_test_support)
  add_dependencies(noughts_window_test noughts)
endif()
