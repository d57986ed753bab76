<?xml version="1.0" encoding="windows-1251"?>
<Object name="Dev" lib="TAVR.dll" type="TAVR">
  <Object name="Общие"><UInt16 name="Исполнение устройства" addr="40"/></Object>
  <UInt8 name="u8" def="1"/><UInt16 name="u16" def="513"/><UInt32 name="u32" def="3"/>
  <Int8 name="i8" def="-4"/><Int16 name="i16" def="-5"/><Int32 name="i32" def="-6"/>
  <Float name="f" def="7,25" format="Hex=TRUE"/>
  <UInt8 name="b1" field="1" bit="0" bitc="3" def="5"/><UInt8 name="b2" field="1" bit="3"/>
  <UInt16 name="w1" field="2" bit="8" bitc="4" def="9"/>
  <UInt8 name="sel" ctrl="Combo" enum="A=2;B=5" groups="GA;GB" def="2"
         onchange="SetEnabled('ga', u8 > 0)"/>
  <UInt16 name="ga" group="0" def="10"/><UInt8 name="gb" group="1" def="11"/>
  <Array name="arr" size="2" addr="32" offs="1"><UInt8 name="e" def="12"/></Array>
  <List name="L"><UInt8 name="x" ctrl="Radio" enum="X;Y"/></List>
  <UInt8 name="c" ctrl="Check" sep="." desc="описание" order="3"/>
</Object>
