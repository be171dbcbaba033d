# The unattended mode: the answerer on the headless backend, its log, and the fleet runner.
target_sources(platform PRIVATE
  unattended/console.cpp
  unattended/json.cpp
  unattended/report.cpp
  unattended/run_log.cpp
  unattended/answerer.cpp
  unattended/unattended.cpp
  unattended/fleet.cpp
)
target_link_libraries(platform PUBLIC cli)
