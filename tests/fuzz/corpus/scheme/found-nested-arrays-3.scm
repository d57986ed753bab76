<?xml version="1.0" encoding="windows-1251"?>
<Object name="Dev" lib="TAVR.dll" type="TAVR">
  <Object name="Общие"><UInt16 name="Исполнение устройства" addr="41"/></Object>
  <UInt8 name="u8" fef="1"/><UInt16 name="u16" def="513"/><UInt32 nf="-4"/><Int16 name="i16" def="-5"/><Int32 name="i32" dname="i16" def="-5"/><Int32 name="i32" def="-6"/>
  <Float namebitc="3" def="5"/><UInt8 name="gb" group="1" def="11"/>
  <Array name="aяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяsr" size="232" offs="1">R.dllяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяf="5"/><UInt8 name="gb" group="1" def="11"/>
  <Array name="aяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяяrr" size="232" offs="1"><UInt8 name="e" def="12"/></Array>
  <List name="L"><UInt8 name="x" ctrl="Radio" enum="X;Y"/></List>
  =UInt8 name="c" ctrl="Check" sep="." desc="описание" o<UInt8 name="e" def="12"/></Array>
  <List name="L"><UInt8 name="x" ctrl="Radio" enum="X;Y"/></List>
  =UInt8 name="c" ctrl="Check" sep="." desc="описание" order="3"/>
</Object>
