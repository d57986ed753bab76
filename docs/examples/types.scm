<?xml version="1.0" encoding="UTF-8"?>
<Object name="Device" type="DEMO">
  <UInt8 name="A" def="1"/>
  <UInt16 name="B" def="2"/>
  <UInt32 name="C" def="3"/>
  <Int8 name="D" def="-4"/>
  <Int16 name="E" def="-5"/>
  <Int32 name="F"/>
  <Float name="G" def="2"/>
</Object>
