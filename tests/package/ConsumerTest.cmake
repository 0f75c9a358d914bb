# Installs the build tree into a fresh directory, configures and builds the consumer project against
# it with the same toolchain and generator, and runs the consumer under Wine against the simulator
# registered in the build tree's prefix.
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DTOOLCHAIN=... -DGENERATOR=... -P ConsumerTest.cmake
set(work ${BUILD_DIR}/package-test)
set(prefix ${work}/install)
file(REMOVE_RECURSE ${work})

# Runs a command; a failure ends the test with the command's output. Its output goes to `output`.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect_line text)
  string(FIND "${output}" "${text}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing \"${text}\" in:\n${output}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
message("${output}")
foreach(file include/corvane/Corvane.Session.h include/corvane/ExtendedMAPI.h include/corvane/Shared.Util.LocalTime.h
             lib/libcorvane.a lib/libcorvane_shared.a lib/cmake/Corvane/CorvaneConfig.cmake
             lib/cmake/Corvane/CorvaneConfigVersion.cmake lib/cmake/Corvane/CorvaneTargets.cmake
             bin/mapisim.dll bin/mapisim-admin.exe include/mapisim/MAPISimControl.h)
  expect_line("-- Installing: ${prefix}/${file}")
endforeach()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${work}/build -G ${GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${work}/build)
run(${BUILD_DIR}/wine-run ${work}/build/corvane-consumer.exe)
string(REPLACE "\r" "" output "${output}")  # the console's line ends
message("${output}")
expect_line("Profile: MAPISim Demo")
expect_line("Mailbox: Mailbox - Robin Hale")
expect_line("Tag: PidTagSubject")
