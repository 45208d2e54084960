#!/bin/sh
# Builds a system with norvane-cli alone: a coordinator, three expanders on two
# layers, a dozen devices of different kinds, a system device and comments,
# then lists it.
#   build_system.sh NORVANE-CLI FILE
set -eu
cli=$1
file=$2
edit() { "$cli" edit "$file" "$@"; }

"$cli" new "$file" --seed 7
edit add-coordinator --model ЛОДМ
first=$(edit add-expander --parent 0.0.0.0.0 --model ЛОДМ | head -n 1)
second=$(edit add-expander --parent 0.0.0.0.0 --model ГАРТ | head -n 1)
third=$(edit add-expander --parent 1.0.0.0.0 --model 0 | head -n 1)

edit add-device --expander 0 --type 1 --count 2      # two infrared detectors
edit add-device --expander 0 --type 2:1              # combined fire detector
edit add-device --expander 0 --type 4 --global       # a global key fob, on every expander
edit add-device --expander 0 --type 9                # keypad
edit add-device --expander "$first" --type 3         # magnetic contact
edit add-device --expander "$first" --type 7         # glass break
edit add-device --expander "$first" --type 6         # actuator unit
edit add-device --expander "$second" --type 5        # manual call point
edit add-device --expander "$second" --type 11:1     # sounder
edit add-device --expander "$third" --type 14        # control-and-monitoring unit
edit add-device --expander "$third" --type 13        # voice annunciator
edit add-sysdev --class 12:2                         # GSM modem
edit comment 0:1 "Коридор"
edit comment "$third":0 "Склад"

"$cli" info "$file"
