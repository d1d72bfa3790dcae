# The lexdrill executable: the host around the UI library, with its icon,
# Windows resources and install layout. Included from src/CMakeLists.txt.
set(HOST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/host)

add_executable(lexdrill ${HOST_DIR}/main.cpp ${HOST_DIR}/lexdrill.qrc)
set_target_properties(lexdrill PROPERTIES AUTORCC ON)
target_link_libraries(lexdrill PRIVATE lexdrill_ui)
if(WIN32)
  # Icon 101, version information and the manifest (DPI awareness, asInvoker).
  target_sources(lexdrill PRIVATE ${HOST_DIR}/win/lexdrill.rc)
  set_target_properties(lexdrill PROPERTIES WIN32_EXECUTABLE ON)
  if(MSVC)
    # The resource script brings its own manifest.
    target_link_options(lexdrill PRIVATE /MANIFEST:NO)
  endif()
endif()

include(GNUInstallDirs)
install(TARGETS lexdrill RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES ${HOST_DIR}/lexdrill.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${HOST_DIR}/icons/lexdrill-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME lexdrill.png)
  endforeach()
  install(FILES ${HOST_DIR}/icons/lexdrill.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
