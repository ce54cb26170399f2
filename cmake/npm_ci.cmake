# cmake -DNPM=npm -DSOURCE=dir -DFOLDER=dir/node_modules -P npm_ci.cmake:
# installs SOURCE's package-lock.json into FOLDER with npm ci, unless FOLDER
# holds that lock file's install already (its hash in FOLDER/.installed),
# then touches FOLDER/.installed. Build trees built at the same time wait
# for each other on FOLDER.lock (beside FOLDER: npm ci empties FOLDER).
file(LOCK ${FOLDER}.lock)
file(SHA256 ${SOURCE}/package-lock.json wanted)
set(stamp ${FOLDER}/.installed)
set(installed "")
if(EXISTS ${stamp})
  file(READ ${stamp} installed)
  string(STRIP "${installed}" installed)
endif()
if(NOT installed STREQUAL wanted OR NOT IS_DIRECTORY ${FOLDER})
  # npm ci installs into the node_modules beside package.json.
  get_filename_component(parent ${FOLDER} DIRECTORY)
  get_filename_component(name ${FOLDER} NAME)
  if(NOT name STREQUAL "node_modules")
    message(FATAL_ERROR "${FOLDER}: npm ci installs into a folder named node_modules")
  endif()
  if(NOT parent STREQUAL SOURCE)
    file(MAKE_DIRECTORY ${parent})
    file(COPY ${SOURCE}/package.json ${SOURCE}/package-lock.json DESTINATION ${parent})
  endif()
  message(STATUS "npm ci in ${parent}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PUPPETEER_SKIP_DOWNLOAD=1 ${NPM} ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${parent}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${stamp})
    message(FATAL_ERROR "npm ci failed (${status})")
  endif()
  file(WRITE ${stamp} "${wanted}\n")
endif()
file(TOUCH ${stamp})
