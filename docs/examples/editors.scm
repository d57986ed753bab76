<?xml version="1.0" encoding="UTF-8"?>
<Object name="Device">
  <Object name="Line" order="2">
    <UInt8 name="Speed" ctrl="Combo" enum="9600;19200;57600=6;115200" def="6"/>
    <UInt8 name="Parity" ctrl="Radio" enum="None;Odd;Even" sep="Frame"/>
    <UInt8 name="Two stop bits" field="1" bit="0"/>
    <UInt8 name="Echo" ctrl="Check" field="1" bit="1" def="1"/>
    <UInt8 name="Mode" ctrl="Combo" enum="Off;On"
           onchange='SetEnabled(GetValue("Mode") &lt;&gt; "Off", "Level")'/>
    <UInt8 name="Level" def="3"/>
  </Object>
  <Object name="Identity" order="1">
    <UInt32 name="Serial number" format="Hex=TRUE" def="305419896"/>
    <UInt8 name="Channel" offs="1" def="0" desc="Shown from 1, stored from 0"/>
    <UInt8 desc="reserved"/>
  </Object>
</Object>
