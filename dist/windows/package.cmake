# Writes the Windows installer and the portable zip (cmake -P, with the
# settings that dist/CMakeLists.txt generates in package_windows.cmake):
# VERSION, COPYRIGHT_LINE, COPYRIGHT_HOLDER, ZAV_EXE, ZAV_CLI_EXE, README,
# LICENSE, LOCALE (the compiled catalogues, <language>/LC_MESSAGES/*.mo),
# TEXTS (the installer's texts.nsh), ICON, NSI, MAKENSIS, PYTHON, SOURCE_DIR (whose commit gives the packages'
# time), SETUP, ZIP (beside SETUP) and STAGE, a folder of its own;
# with ZAV_SIGN_PKCS12 and ZAV_SIGN_PASSWORD_FILE also OSSLSIGNCODE, and then
# both programs, the installer and its uninstaller are signed. SHA256SUMS
# beside them lists both packages, signed or not.
cmake_minimum_required(VERSION 3.25)
include("${SOURCE_DIR}/cmake/release.cmake")

set(sign OFF)
if(ZAV_SIGN_PKCS12)
  set(sign ON)
  include("${CMAKE_CURRENT_LIST_DIR}/sign.cmake")
endif()

# The last packages' sums go first, so that a failure below leaves none that
# name packages no longer there.
get_filename_component(packages "${SETUP}" DIRECTORY)
file(REMOVE "${packages}/SHA256SUMS")

# What both packages hold, under the folder name the zip unpacks to.
set(top "zav-${VERSION}")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/${top}")
file(COPY_FILE "${ZAV_EXE}" "${STAGE}/${top}/zav.exe")
file(COPY_FILE "${ZAV_CLI_EXE}" "${STAGE}/${top}/zav-cli.exe")
file(COPY_FILE "${README}" "${STAGE}/${top}/README.txt")
file(COPY_FILE "${LICENSE}" "${STAGE}/${top}/LICENSE.txt")
# zav-cli.exe finds its catalogues in the folder "locale" beside it.
file(COPY "${LOCALE}/" DESTINATION "${STAGE}/${top}/locale" FILES_MATCHING PATTERN "*.mo")
# The installer's lines for them, which the uninstaller's undo.
file(GLOB_RECURSE catalogs RELATIVE "${STAGE}/${top}" "${STAGE}/${top}/locale/*.mo")
list(SORT catalogs)
set(install_catalogs "")
set(uninstall_catalogs "")
foreach(catalog IN LISTS catalogs)
  get_filename_component(folder "${catalog}" DIRECTORY)  # locale/<language>/LC_MESSAGES
  get_filename_component(language_folder "${folder}" DIRECTORY)
  string(REPLACE "/" "\\" catalog_win "${catalog}")
  string(REPLACE "/" "\\" folder_win "${folder}")
  string(REPLACE "/" "\\" language_win "${language_folder}")
  string(APPEND install_catalogs "  SetOutPath \"$INSTDIR\\${folder_win}\"\n"
                                 "  File \"${STAGE}/${top}/${catalog}\"\n")
  string(APPEND uninstall_catalogs "  Delete \"$INSTDIR\\${catalog_win}\"\n"
                                   "  RMDir \"$INSTDIR\\${folder_win}\"\n"
                                   "  RMDir \"$INSTDIR\\${language_win}\"\n")
endforeach()
file(WRITE "${STAGE}/catalogs.nsh"
     "!macro INSTALL_CATALOGS\n${install_catalogs}!macroend\n"
     "!macro UNINSTALL_CATALOGS\n${uninstall_catalogs}  RMDir \"$INSTDIR\\locale\"\n!macroend\n")

if(sign)
  zav_sign("${STAGE}/${top}/zav.exe")
  zav_sign("${STAGE}/${top}/zav-cli.exe")
endif()

# The same files give the same packages: the zip is written, and the
# installer packs the staged files, with the sources' time on every file.
zav_source_date_epoch(epoch "${SOURCE_DIR}")
file(REMOVE "${ZIP}")
execute_process(
  COMMAND "${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/portable_zip.py" "${epoch}" "${STAGE}" "${top}" "${ZIP}"
  RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${ZIP}")
  message(FATAL_ERROR "Writing ${ZIP} failed")
endif()

set(defines "-DVERSION=${VERSION}" "-DVERSION_QUAD=${VERSION}.0"
            "-DCOPYRIGHT_LINE=${COPYRIGHT_LINE}" "-DCOPYRIGHT_HOLDER=${COPYRIGHT_HOLDER}"
            "-DPROGRAMS=${STAGE}/${top}" "-DCATALOGS=${STAGE}/catalogs.nsh" "-DTEXTS=${TEXTS}"
            "-DICON=${ICON}"
            "-DOUTFILE=${SETUP}")
if(sign)
  # makensis runs this on the uninstaller before it packs it, and on the
  # installer once it is written.
  set(sign_settings "${STAGE}/sign_settings.cmake")
  file(WRITE "${sign_settings}"
       "set(OSSLSIGNCODE [==[${OSSLSIGNCODE}]==])\n"
       "set(ZAV_SIGN_PKCS12 [==[${ZAV_SIGN_PKCS12}]==])\n"
       "set(ZAV_SIGN_PASSWORD_FILE [==[${ZAV_SIGN_PASSWORD_FILE}]==])\n"
       "include([==[${CMAKE_CURRENT_LIST_DIR}/sign.cmake]==])\n")
  list(APPEND defines "-DCMAKE=${CMAKE_COMMAND}" "-DSIGN_SCRIPT=${sign_settings}")
endif()
file(REMOVE "${SETUP}")
execute_process(
  COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8 ${defines} "${NSI}"
  RESULT_VARIABLE failed)
if(failed OR NOT EXISTS "${SETUP}")
  file(REMOVE "${SETUP}")
  message(FATAL_ERROR "makensis failed")
endif()

zav_write_sha256sums("${packages}/SHA256SUMS" "${SETUP}" "${ZIP}")
