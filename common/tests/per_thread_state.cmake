# Every variable of the programs, of the PC and of the layers over it is per thread,
# so that runs of one program on several threads of a process never share state; only
# the constants built at start-up, the process's count of unmodelled reports and the
# choice of vector instructions (every choice computes the same) are process-wide.
# Fails naming any other writable variable in LIBRARIES.
#
# cmake -DOBJDUMP=objdump -DLIBRARIES="a.a;b.a" -P per_thread_state.cmake
set(process_wide
  "pc::DefaultDac()::dac"
  "guard variable for pc::DefaultDac()::dac"
  "pc::(anonymous namespace)::reports_in_process"
  "spin::SineTable"
  "spin::ModelPoints"
  "spin::(anonymous namespace)::model_columns"
  "frame::SimdAvailable()::available"
  "guard variable for frame::SimdAvailable()::available"
  "frame::(anonymous namespace)::InUse()::level"
  "guard variable for frame::(anonymous namespace)::InUse()::level")

set(found "")
foreach(library ${LIBRARIES})
  execute_process(COMMAND ${OBJDUMP} -t -C ${library}
    OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${library}")
  endif()
  string(REPLACE "\n" ";" lines "${table}")
  foreach(line ${lines})
    # An object in a writable section that is not per thread: .data or .bss, but not
    # .data.rel.ro, which is read-only once relocated.
    if(NOT line MATCHES "[ \t]O[ \t]+(\\.data|\\.bss)[^ \t]*[ \t]+[0-9a-f]+[ \t]+(.*)$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_2}")
    if(line MATCHES "[ \t]O[ \t]+\\.data\\.rel\\.ro")
      continue()
    endif()
    string(REGEX REPLACE "^\\.hidden " "" name "${name}")
    # The code's own namespaces; what the compiler and the sanitizers add is not state
    # of a run.
    if(NOT name MATCHES "^(guard variable for )?(pc|runtime|frame|plasma|fire|spin|noughts)::")
      continue()
    endif()
    list(FIND process_wide "${name}" known)
    if(known EQUAL -1)
      list(APPEND found "${name} (${library})")
    endif()
  endforeach()
endforeach()

if(found)
  list(REMOVE_DUPLICATES found)
  string(REPLACE ";" "\n  " found "${found}")
  message(FATAL_ERROR "variables shared by every thread of the process:\n  ${found}\n"
    "Make them thread_local, as the programs' state is.")
endif()
