# The sound device chosen by name, through SDL's own test drivers.
if(NOT WIN32)
  add_test(NAME sound_devices
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/devices.sh $<TARGET_FILE:pealwire>)
  set_tests_properties(sound_devices PROPERTIES TIMEOUT 60)
endif()
