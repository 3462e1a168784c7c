# The test tiers, each a CTest label so that one tier runs alone (`ctest -L unit`):
#   unit         plain logic and tables of cases, no threads of their own
#   integration  a part on its threads, with the simulated desktop or loopback sockets
#                (also what the ThreadSanitizer build runs)
#   blackbox     the built programs started as a user would start them
#   gui          the desktop shell's real windows under a virtual display
set(VELMORA_TEST_TIERS unit integration blackbox gui)

# Registers every GoogleTest case of `target` with CTest under the label `tier`.
function(velmora_discover_tests target tier)
  if(NOT tier IN_LIST VELMORA_TEST_TIERS)
    message(FATAL_ERROR "${target}: unknown test tier '${tier}' (one of ${VELMORA_TEST_TIERS})")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${tier})
endfunction()
