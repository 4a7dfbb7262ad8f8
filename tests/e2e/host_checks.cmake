# The shell checks of the build host, registered in the host build so that
# `scripts/test.sh -R NAME` reaches them like every other test.
set(e2e ${CMAKE_CURRENT_LIST_DIR})
# The man page and --help name exactly the arguments table's options and the
# exit statuses; the man page is mandoc-lint clean.
add_test(NAME kpxsign_options COMMAND bash ${e2e}/kpxsign_options_check.sh $<TARGET_FILE:kpxsign> ${CMAKE_SOURCE_DIR})
# Every shell script of the project passes shellcheck.
add_test(NAME shellcheck COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/shellcheck.sh)

# End-to-end checks of the build host's kpxsign beside the Windows programs of
# a cross build (ENLIST32_CROSS_BUILD_DIR).
if(NOT ENLIST32_CROSS_BUILD_DIR)
  return()
endif()
set(cross ${ENLIST32_CROSS_BUILD_DIR})
# Both builds sign byte for byte alike, match the signed fixtures, and verify alike.
add_test(NAME kpxsign_native_vs_windows
  COMMAND bash ${e2e}/kpxsign_native_vs_windows.sh $<TARGET_FILE:kpxsign> ${cross})
# dual-sign.sh with the native kpxsign and no Wine.
add_test(NAME dual_sign_native_e2e COMMAND bash ${e2e}/dual_sign_test.sh ${cross} $<TARGET_FILE:kpxsign>)
# Both builds sign and verify a 1.5 GiB sparse image with bounded memory.
add_test(NAME kpxsign_large_file COMMAND bash ${e2e}/kpxsign_large_file_test.sh $<TARGET_FILE:kpxsign> ${cross})
set_tests_properties(kpxsign_native_vs_windows dual_sign_native_e2e kpxsign_large_file PROPERTIES
  TIMEOUT 1800 RUN_SERIAL TRUE)
# Signing with keys inside a PKCS#11 token (SoftHSM2 tokens in a temporary folder).
add_test(NAME kpxsign_token_e2e COMMAND bash ${e2e}/kpxsign_token_test.sh $<TARGET_FILE:kpxsign> ${cross}
  $<TARGET_FILE:pkcs11_stand_in>)
set_tests_properties(kpxsign_token_e2e PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
# What signatures alone do not show: a made key's protection attributes, the
# module's precedence, kpxsign.exe's module load beside a planted dependency.
add_test(NAME kpxsign_token_rules_e2e COMMAND bash ${e2e}/kpxsign_token_rules_test.sh $<TARGET_FILE:kpxsign> ${cross}
  $<TARGET_FILE:pkcs11_stand_in>)
set_tests_properties(kpxsign_token_rules_e2e PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
