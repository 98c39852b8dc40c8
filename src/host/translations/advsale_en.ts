<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="pt_BR">
<context>
    <name>Host</name>
    <message>
        <source>Retaguarda - Venda Antecipada</source>
        <translation>Back Office - Advance Sales</translation>
    </message>
    <message>
        <source>&amp;Arquivo</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Sair</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>&amp;Vendas</source>
        <translation>&amp;Sales</translation>
    </message>
    <message>
        <source>&amp;Controle Venda Antecipada</source>
        <translation>&amp;Advance Sale Control</translation>
    </message>
    <message>
        <source>&amp;Janela</source>
        <translation>&amp;Window</translation>
    </message>
    <message>
        <source>&amp;Cascata</source>
        <translation>&amp;Cascade</translation>
    </message>
    <message>
        <source>&amp;Lado a lado</source>
        <translation>&amp;Tile</translation>
    </message>
    <message>
        <source>Aj&amp;uda</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>&amp;Sobre</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>Módulo não carregado.</source>
        <translation>Module not loaded.</translation>
    </message>
    <message>
        <source>Módulo: %1
Unidades: %2</source>
        <translation>Module: %1
Units: %2</translation>
    </message>
    <message>
        <source>embutido</source>
        <translation>embedded</translation>
    </message>
    <message>
        <source>embutido (127.0.0.1:%1)</source>
        <translation>embedded (127.0.0.1:%1)</translation>
    </message>
    <message>
        <source>Operador: %1   Filial: %2   Data: %3   Servidor: %4</source>
        <translation>Operator: %1   Branch: %2   Date: %3   Server: %4</translation>
    </message>
</context>
</TS>
