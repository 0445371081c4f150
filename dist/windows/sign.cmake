# Signs one Windows program in place with Authenticode (osslsigncode), or
# fails and leaves it as it was. Included by package.cmake, and run by
# makensis (cmake -DSIGN_FILE=... -P) for the installer and its uninstaller.
#
# Settings: SIGN_FILE, OSSLSIGNCODE, ZAV_SIGN_PKCS12 and
# ZAV_SIGN_PASSWORD_FILE. The password stays in its file: osslsigncode reads
# it there (-readpass), so it is on no command line that other users can
# list, and its output, which could quote it in an error, is shown only when
# signing fails.

function(zav_sign file)
  set(signed "${file}.signed")
  file(REMOVE "${signed}")
  execute_process(
    COMMAND "${OSSLSIGNCODE}" sign -pkcs12 "${ZAV_SIGN_PKCS12}" -readpass "${ZAV_SIGN_PASSWORD_FILE}"
            -h sha256 -n ZAV -in "${file}" -out "${signed}"
    RESULT_VARIABLE failed
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(failed OR NOT EXISTS "${signed}")
    file(REMOVE "${signed}")
    message(FATAL_ERROR "Signing ${file} failed:\n${output}")
  endif()
  file(RENAME "${signed}" "${file}")
endfunction()

if(DEFINED SIGN_FILE)
  zav_sign("${SIGN_FILE}")
endif()
